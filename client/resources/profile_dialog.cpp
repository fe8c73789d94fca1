/*
 * Builds the profile window's template from one fixed table of controls, each with its id, kind,
 * style, position, size and caption, joined into a single DialogTemplate. The window also carries
 * its title, font, size and background colour. The left column holds the handle and either the
 * points and health rows or the friend and ignore buttons. The right column holds the profile
 * text, OK and the community page button.
 */
#include "client/resources/profile_dialog.h"

namespace resources {
namespace {

using platform::ControlKind;
using platform::ControlTemplate;

// The style of the edits that only show a value (handle, points, health): read-only, centred,
// bordered, and never a tab stop.
constexpr unsigned kShownValue = platform::kStyleReadOnly | platform::kStyleCentre | platform::kStyleBorder;

// The friend and ignore buttons share their place with the points and
// health controls: only one of the two sets is shown.
constexpr ControlTemplate kProfileControls[] = {
    {kProfileHandleEdit, ControlKind::Edit, kShownValue, 6, 0, 94, 13, ""},
    {kProfileTextEdit, ControlKind::Edit, platform::kStyleBorder | platform::kStyleTabStop, 105, 0, 156, 31, ""},
    {kProfilePointsLabel, ControlKind::Label, 0, 7, 19, 34, 8, "ポイント："},
    {kProfilePointsEdit, ControlKind::Edit, kShownValue, 42, 16, 58, 13, ""},
    {kProfileHealthLabel, ControlKind::Label, 0, 7, 33, 34, 8, "健康度："},
    {kProfileHealthEdit, ControlKind::Edit, kShownValue, 42, 32, 58, 13, ""},
    {kRegisterFriendButton, ControlKind::Button, platform::kStyleTabStop, 6, 16, 94, 15, "友達登録"},
    {kIgnoreButton, ControlKind::Button, platform::kStyleTabStop, 6, 32, 94, 15, "無視する"},
    {1, ControlKind::Button, platform::kStyleTabStop | platform::kStyleDefault, 105, 34, 53, 14, "OK"},
    {kCommunityPageButton, ControlKind::Button, platform::kStyleTabStop, 159, 34, 105, 14,
     "ソラモ連合のHPﾌﾟﾛﾌｧｲﾙを見る"},
};

}  // namespace

// Width 265 and height 49 hold the widest control, the community button ending at x 159 + 105 =
// 264, and the bottom row ending at y 34 + 14 = 48.
const platform::DialogTemplate ProfileDialogTemplate = {
    kProfileDialogId, "プロファイル", "ＭＳ Ｐゴシック", 9, 265, 49, {236, 233, 216}, false, kProfileControls};

}  // namespace resources
