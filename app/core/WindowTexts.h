// The window's own words, kept once for every front end that shows the map: the Qt window
// and the browser page. Each control has its caption as the window shows it (English) and
// its tip as the window shows it (Chinese), with the tip's meaning in English for a page
// shown in English. Messages are texts of their own.
#pragma once

#include <span>
#include <string_view>

namespace tw {

struct WindowText {
    const char* id;         // the control's name in the window, or the message's name
    const char* caption;    // English; empty for a control without one
    const char* chineseTip; // as the window shows it; empty when there is none
    const char* englishTip; // its meaning in English; empty when there is none
};

// Every text, in the order the window is laid out.
std::span<const WindowText> windowTexts();

// The text of `id`; an id that is not there is a programming error (std::out_of_range).
const WindowText& windowText(std::string_view id);

// The lines of the size rules, the usage note and the notice, joined by CR LF as the
// window's labels hold them.
const char* sizeRulesLines();
const char* usageNoteLines();

} // namespace tw
