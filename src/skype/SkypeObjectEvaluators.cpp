#include "SkypeControl.h"

// Placeholder bodies until the evaluators are written.
namespace skype {

void TSkypeControl::EvaluateUSER(std::string) {}
void TSkypeControl::EvaluateCALL(std::string) {}
void TSkypeControl::EvaluateMESSAGE(std::string) {}
void TSkypeControl::EvaluateCHAT(std::string) {}
void TSkypeControl::EvaluateCHATMESSAGE(std::string) {}
void TSkypeControl::EvaluateSEARCHRESULTS(TSkypeSearchType, std::string) {}

}  // namespace skype
