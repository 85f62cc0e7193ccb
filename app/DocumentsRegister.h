#pragma once

#include <QString>

// The register the menu entry opens: "Анкета/БД Анкета.mdb" in the user's documents folder
// (the XDG documents directory).
namespace DocumentsRegister {

// Makes the folder (owner-only: the register holds personal data) and an empty register in it
// when there is none, then makes the folder the working directory, so that start-up opens that
// register by the working folder's rule. Throws UserFacingError.
void enter();

}  // namespace DocumentsRegister
