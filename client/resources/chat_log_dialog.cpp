/*
 * Lays out the chat log dialog: a template holding two bitmap buttons and a banner picture, plus
 * three controls defined apart from it (log box, search edit, match count), given zero size here.
 */
#include "client/resources/chat_log_dialog.h"

namespace resources {
namespace {

using platform::ControlKind;
using platform::ControlTemplate;

constexpr ControlTemplate kChatLogControls[] = {
    {kClearLogButton, ControlKind::Button, platform::kStyleBitmap, 4, 1, 68, 18, "ログ消去"},
    {kSaveLogButton, ControlKind::Button, platform::kStyleBitmap, 83, 1, 68, 18, "ログ保存"},
    {kChatLogBanner, ControlKind::Picture, 0, 3, 1, 107, 17, nullptr, kChatLogBannerPicture},
};

}  // namespace

const platform::DialogTemplate ChatLogDialogTemplate = {
    kChatLogDialogId, "チャットログ", "ＭＳ ゴシック", 8, 156, 367, {236, 233, 216}, false, kChatLogControls,
    true};

// Starts at y 27, below the button row that ends at y 19 (top 1, height 18).
const ControlTemplate ChatLogBoxControl = {
    kChatLogBox, ControlKind::Edit,
    platform::kStyleMultiLine | platform::kStyleReadOnly | platform::kStyleVScroll | platform::kStyleHScroll,
    0, 27, 0, 0, ""};

// With kStyleEnterCommand, Enter in this edit reaches the dialog's OnCommand as kChatSearchEdit.
const ControlTemplate ChatSearchEditControl = {
    kChatSearchEdit, ControlKind::Edit,
    platform::kStyleBorder | platform::kStyleTabStop | platform::kStyleEnterCommand, 0, 0, 0, 0, ""};

const ControlTemplate ChatSearchCountControl = {kChatSearchCount, ControlKind::Label, platform::kStyleCentre,
                                                0, 0, 0, 0, ""};

}  // namespace resources
