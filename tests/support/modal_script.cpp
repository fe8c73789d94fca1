/*
 * For as long as it lives, installed as the platform's modal answerer and cleared on destruction,
 * records every modal window in shown_ and answers each with the oldest queued action. With none
 * queued, it clicks OK on a message box and cancels a dialog.
 */
#include "tests/support/modal_script.h"

#include "tests/support/user_input.h"

namespace testsupport {

ModalScript::ModalScript() {
  platform::SetModalAnswerer([this](const platform::ModalInfo& info) { OnModal(info); });
}

ModalScript::~ModalScript() { platform::SetModalAnswerer(nullptr); }

void ModalScript::Answer(int button) {
  actions_.push_back([button](const platform::ModalInfo& info) { ClickButtonLater(info.window, button); });
}

void ModalScript::Then(Action action) { actions_.push_back(std::move(action)); }

std::vector<platform::ModalInfo> ModalScript::MessageBoxes() const {
  std::vector<platform::ModalInfo> boxes;
  for (const auto& info : shown_) {
    if (info.is_message_box) boxes.push_back(info);
  }
  return boxes;
}

void ModalScript::OnModal(const platform::ModalInfo& info) {
  shown_.push_back(info);
  if (actions_.empty()) {
    ClickButtonLater(info.window, info.is_message_box ? platform::IDOK : platform::IDCANCEL);
    return;
  }
  // Each action is used once, in the order queued.
  Action action = std::move(actions_.front());
  actions_.pop_front();
  action(info);
}

}  // namespace testsupport
