#include "SkypeControl.h"

namespace skype {

void TSkypeControl::ResetRequest() {
    FRequestPending = false;
    FRequestKey.clear();
    FRequestResult = std::string{};
    FRequestFailed = false;
}

}  // namespace skype
