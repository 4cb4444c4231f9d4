// The save dialog as every "save" command of the window uses it.
#pragma once

#include "UserInterface.h"

#include <optional>
#include <string>

namespace tw::ui {

// Shows the save dialog; the name it returns loses stray spaces and gains
// `defaultExtension` when it has none, and an existing file of that final name is replaced
// only after one question (titled like the dialog). Nothing when the user cancels either.
std::optional<std::string> askSavePath(toolkit::UserInterface& ui, QWidget* owner,
                                       const toolkit::SaveDialogSettings& settings,
                                       const std::string& defaultExtension);

} // namespace tw::ui
