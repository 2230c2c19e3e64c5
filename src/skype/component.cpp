// SPDX-License-Identifier: GPL-3.0-or-later

#include "skype/component.h"

namespace tolvane::skype {

TComponent::TComponent(TComponent* AOwner, bool designing)
    : FOwner(AOwner), FDesigning(designing || (AOwner != nullptr && AOwner->Designing())) {}

// Owned components go first, newest first, as they may refer to older ones.
TComponent::~TComponent() {
    while (!FComponents.empty()) FComponents.pop_back();
}

}  // namespace tolvane::skype
