// Message boxes, the save-file dialog and the web browser behind one interface, so that
// tests can answer them from a script instead of a person.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

class QFileDialog;
class QWidget;

namespace tw::toolkit {

inline constexpr const char* kApplicationTitle = "Tilewright";

enum class Icon { None, Information, Warning, Critical };
enum class Buttons { Ok, YesNo };
enum class Answer { Ok, Yes, No };

// The save dialog returns the name as the user typed it: the caller adds a default
// extension and asks before replacing a file, once, for the final name. (Desktop dialogs
// would ask about the typed name before Qt adds the extension, so an existing "map.KM"
// could be replaced silently when "map" was typed.)
struct SaveDialogSettings {
    std::string title;
    // Label, pattern; the dialog shows the labels alone. "*.*" stands for every file, as
    // it does on Windows (names without a dot included).
    std::vector<std::pair<std::string, std::string>> filters;
};

class UserInterface {
  public:
    virtual ~UserInterface() = default;
    // A modal message box; the title defaults to the application's title.
    virtual Answer message(QWidget* owner, const std::string& text, Icon icon, Buttons buttons,
                           const std::string& title = kApplicationTitle) = 0;
    // The platform's modal save dialog: the returned name, or nothing when cancelled.
    virtual std::optional<std::string> saveFileName(QWidget* owner,
                                                    const SaveDialogSettings& settings) = 0;
    // Opens a web address in the default browser without waiting for it.
    virtual void openWebAddress(const std::string& address) = 0;
};

// Sets up a save dialog as QtUserInterface shows it.
void configureSaveDialog(QFileDialog& dialog, const SaveDialogSettings& settings);

// The real dialogs of the window system.
class QtUserInterface final : public UserInterface {
  public:
    Answer message(QWidget* owner, const std::string& text, Icon icon, Buttons buttons,
                   const std::string& title = kApplicationTitle) override;
    std::optional<std::string> saveFileName(QWidget* owner,
                                            const SaveDialogSettings& settings) override;
    void openWebAddress(const std::string& address) override;
};

} // namespace tw::toolkit
