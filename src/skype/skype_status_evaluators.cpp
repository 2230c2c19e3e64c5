// SPDX-License-Identifier: GPL-3.0-or-later
// Evaluators of replies about the Skype client or its signed-in user as a
// whole: each turns a reply into its event, completes a waiting blocking
// request and reports values the current protocol should not produce.
#include "skype/reply_words.h"

namespace tolvane::skype {

// Code falls back to 0 when the first word is missing or not a number. Such an error still fails a
// pending request, but only positive codes fire FOnError, with the rest of the line as the error's
// text.
void TSkypeControl::EvaluateERROR(std::string Params) {
    const std::int32_t Code = StrToIntDef(getFirstDelimited(Params, SpaceDelimiters()), 0);
    // Any error ends whatever request waits: the reply names no request.
    if (FRequestPending) {
        FRequestFailed = true;
        FRequestPending = false;
    }
    if (Code > 0) Fire(FOnError, Code, std::move(Params));
}

void TSkypeControl::EvaluateUSERSTATUS(std::string Params) {
    const std::string word = getFirstDelimited(Params, SpaceDelimiters());
    if (word.empty()) return;
    const auto status = ValueOf<TSkypeUserStatus>(USERSTATUS_STR, word);
    // The waiting request receives the status's enum value as one byte, not the word; the same
    // holds for CONNSTATUS.
    const bool fire = CompleteRequest("USERSTATUS", static_cast<std::uint8_t>(status));
    if (!Permitted(READABLE_USERSTATUS, status, FProtocol))
        NotSupportedError(UnexpectedValueMessage("Received Userstatus \"", word, kPropertyMiddle, FProtocol), false);
    if (fire) Fire(FOnUserStatus, status);
}

// The whole remaining line, spaces included, is the name; no token is cut.
void TSkypeControl::EvaluateNAME(std::string Params) { Fire(FOnName, std::move(Params)); }

void TSkypeControl::EvaluatePROTOCOL(std::string Params) {
    // A missing or non-numeric number gives 1. Every later Permitted check reads FProtocol, so
    // this reply changes which received values are reported as unsupported.
    FProtocol = StrToIntDef(getFirstDelimited(Params, SpaceDelimiters()), 1);
    Fire(FOnProtocol, FProtocol);
}

void TSkypeControl::EvaluatePONG(std::string) { Fire(FOnPong, this); }

void TSkypeControl::EvaluateCONNSTATUS(std::string Params) {
    const std::string word = getFirstDelimited(Params, SpaceDelimiters());
    if (word.empty()) return;
    const auto status = ValueOf<TSkypeConnStatus>(CONNSTATUS_STR, word);
    const bool fire = CompleteRequest("CONNSTATUS", static_cast<std::uint8_t>(status));
    if (!Permitted(READABLE_CONNSTATUS, status, FProtocol))
        NotSupportedError(UnexpectedValueMessage("Received Connstatus \"", word, kPropertyMiddle, FProtocol), false);
    if (fire) Fire(FOnConnStatus, status);
}

// An empty handle still completes a waiting request with an empty value, but fires no event.
void TSkypeControl::EvaluateCURRENTUSERHANDLE(std::string Params) {
    std::string handle = getFirstDelimited(Params, SpaceDelimiters());
    const bool fire = CompleteRequest("CURRENTUSERHANDLE", handle);
    if (fire && !handle.empty()) Fire(FOnCurrentUserHandle, std::move(handle));
}

void TSkypeControl::EvaluateCALLHISTORYCHANGED(std::string) { Fire(FOnCallHistoryChanged, this); }

void TSkypeControl::EvaluateIMHISTORYCHANGED(std::string) { Fire(FOnIMHistoryChanged, this); }

// The device is the first token only; text after its first space is dropped.
void TSkypeControl::EvaluateAUDIO_IN(std::string Params) {
    std::string device = getFirstDelimited(Params, SpaceDelimiters());
    if (CompleteRequest("AUDIO_IN", device)) Fire(FOnAudioInInfo, std::move(device));
}

void TSkypeControl::EvaluateAUDIO_OUT(std::string Params) {
    std::string device = getFirstDelimited(Params, SpaceDelimiters());
    if (CompleteRequest("AUDIO_OUT", device)) Fire(FOnAudioOutInfo, std::move(device));
}

// Only the exact word ON counts as muted, so "off", "OFF" and an empty reply all complete the
// request as false. An empty reply fires no event.
void TSkypeControl::EvaluateMUTE(std::string Params) {
    const std::string word = getFirstDelimited(Params, SpaceDelimiters());
    const bool Muted = word == "ON";
    const bool fire = CompleteRequest("MUTE", Muted);
    if (fire && !word.empty()) Fire(FOnMuteInfo, Muted);
}

void TSkypeControl::EvaluatePRIVILEGE(std::string Params) {
    const std::string word = getFirstDelimited(Params, SpaceDelimiters());
    if (word.empty()) return;
    const auto priv = ValueOf<TSkypePrivilege>(PRIVILEGE_STR, word);
    const std::string second = getFirstDelimited(Params, SpaceDelimiters());
    // Only the exact word TRUE grants the privilege; any other word, or none, counts as not
    // granted.
    const bool granted = second == "TRUE";
    // The key leaves the privilege out: any privilege reply answers the request.
    const bool fire = CompleteRequest("PRIVILEGE", granted);
    if (!Permitted(READABLE_PRIVILEGE, priv, FProtocol))
        NotSupportedError(UnexpectedValueMessage("Received privilege info \"", word, kPropertyMiddle, FProtocol),
                          false);
    // The event needs the second word to be present, so a bare "PRIVILEGE <name>" completes a
    // request as false but is not reported.
    if (fire && !second.empty()) Fire(FOnPrivilegeInfo, priv, granted);
}

void TSkypeControl::EvaluatePROFILE(std::string Params) {
    const std::string word = getFirstDelimited(Params, SpaceDelimiters());
    if (word.empty()) return;
    const auto item = ValueOf<TSkypeProfile>(PROFILE_STR, word);
    // Only the word after the item is the data; later words are dropped, and an empty value fires
    // no event.
    std::string data = getFirstDelimited(Params, SpaceDelimiters());
    const bool fire = CompleteRequest("PROFILE", data);
    if (!Permitted(READABLE_PROFILE, item, FProtocol))
        NotSupportedError(UnexpectedValueMessage("Received profile info \"", word, kPropertyMiddle, FProtocol), false);
    if (fire && !data.empty()) Fire(FOnProfileInfo, item, std::move(data));
}

void TSkypeControl::EvaluateSKYPEVERSION(std::string Params) {
    std::string version = getFirstDelimited(Params, SpaceDelimiters());
    const bool fire = CompleteRequest("SKYPEVERSION", version);
    // An empty version still completes a waiting request but fires no event.
    if (fire && !version.empty()) Fire(FOnVersionInfo, std::move(version));
}

}  // namespace tolvane::skype
