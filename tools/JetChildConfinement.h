#pragma once

#include <initializer_list>

// What the child process that reads a Jet file keeps of its parent's powers: a library fault that
// a crafted file exploits runs with these and no more.
namespace JetChildConfinement {

// Where keepOnlyPipes puts the frames' pipe.
constexpr int framesDescriptor = 3;

// Closes every descriptor the process inherited but the two pipes to its parent: `messages`
// becomes standard output and error, `frames` framesDescriptor, and standard input reads
// /dev/null. False when one cannot be moved (errno says why).
bool keepOnlyPipes(int frames, int messages);

// From now on the process may read, seek and examine the descriptors it holds, write to those in
// `writable`, take and give back memory that is never executable, and end (an abort included).
// Any other system call kills it with SIGSYS: it opens, makes, changes or removes no file, reaches
// no socket, signals no other process and starts no process or program. Sets no-new-privileges
// first. False when the kernel refuses (errno says why); the process is then not confined.
bool restrictToReading(std::initializer_list<int> writable);

}  // namespace JetChildConfinement
