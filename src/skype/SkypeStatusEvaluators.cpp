#include "SkypeControl.h"

// Placeholder bodies until the evaluators are written.
namespace skype {

void TSkypeControl::EvaluateERROR(std::string) {}
void TSkypeControl::EvaluateUSERSTATUS(std::string) {}
void TSkypeControl::EvaluateNAME(std::string) {}
void TSkypeControl::EvaluatePROTOCOL(std::string) {}
void TSkypeControl::EvaluatePONG(std::string) {}
void TSkypeControl::EvaluateCONNSTATUS(std::string) {}
void TSkypeControl::EvaluateCURRENTUSERHANDLE(std::string) {}
void TSkypeControl::EvaluateCALLHISTORYCHANGED(std::string) {}
void TSkypeControl::EvaluateIMHISTORYCHANGED(std::string) {}
void TSkypeControl::EvaluateAUDIO_IN(std::string) {}
void TSkypeControl::EvaluateAUDIO_OUT(std::string) {}
void TSkypeControl::EvaluateMUTE(std::string) {}
void TSkypeControl::EvaluatePRIVILEGE(std::string) {}
void TSkypeControl::EvaluatePROFILE(std::string) {}
void TSkypeControl::EvaluateSKYPEVERSION(std::string) {}

}  // namespace skype
