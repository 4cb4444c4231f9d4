#include "SavePathDialog.h"

#include "SavePath.h"

#include <QFile>
#include <QFileInfo>

namespace tw::ui {

std::optional<std::string> askSavePath(toolkit::UserInterface& ui, QWidget* owner,
                                       const toolkit::SaveDialogSettings& settings,
                                       const std::string& defaultExtension) {
    const auto chosen = ui.saveFileName(owner, settings);
    if (!chosen) return std::nullopt;
    std::string path = cleanDialogPath(*chosen);
    if (path.empty()) return std::nullopt;
    path = withDefaultExtension(path, defaultExtension);
    // The one question before replacing a file, about the final name: the dialog asks
    // none, whichever dialog the desktop gives.
    if (QFileInfo::exists(QFile::decodeName(QByteArray::fromStdString(path)))) {
        const auto answer =
            ui.message(owner, path + " already exists.\r\nDo you want to replace it?",
                       toolkit::Icon::Warning, toolkit::Buttons::YesNo, settings.title);
        if (answer != toolkit::Answer::Yes) return std::nullopt;
    }
    return path;
}

} // namespace tw::ui
