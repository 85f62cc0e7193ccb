#pragma once

#include "tools/JetReader.h"
#include "tools/JetTableFrames.h"

#include <chrono>
#include <optional>

// What a child process that reads a Jet file may take before it is stopped and the file called
// damaged. A sound file is read well within them; the times grow with the file's size, up to caps.
struct JetReadLimits {
    std::chrono::seconds cpuTime;
    qint64 memoryBytes;  // beyond what the child has when it starts
    std::chrono::seconds wallTime;

    static JetReadLimits forFileSize(qint64 bytes);
};

struct JetTableRead {
    TextTable table;
    // What the Jet library wrote to its standard error while reading, a few distinct lines at most,
    // ready to show; empty when it wrote nothing.
    QString libraryMessages;
};

// Reads the table `tableName` of the Jet file at `path` as readJetTable does, in a child process
// held to `limits` and confined to reading the file (JetChildConfinement.h), which hands the rows
// back in frames (JetTableFrames); this process checks every frame and writes nothing. A child that exceeds a limit, dies or sends anything malformed leaves
// the file called damaged. Throws JetError (whose message ends with the library's messages, if any).
// `limits` none: those for the file's size.
JetTableRead readJetTableContained(const QString &path, const QString &tableName,
                                   const JetTableFrames::Progress &progress = {},
                                   std::optional<JetReadLimits> limits = std::nullopt);
