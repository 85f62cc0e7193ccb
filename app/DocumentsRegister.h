#pragma once

#include <QString>

// The register the menu entry opens: "Анкета/БД Анкета.mdb" in the user's documents folder
// (the XDG documents directory).
namespace DocumentsRegister {

// Makes the folder (owner-only: the register holds personal data) and an empty register in it
// when there is none, then makes the folder the working directory, so that start-up opens that
// register by the working folder's rule. A register that earlier starts kept under the documents
// folder's other usual name (a Russian desktop renames ~/Documents at login) is opened there
// instead of a new empty one; the text returned then tells the user where it is, and is empty
// otherwise. Throws UserFacingError.
QString enter();

}  // namespace DocumentsRegister
