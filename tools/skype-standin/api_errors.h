// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The ERROR replies the stand-in gives, numbered as the Skype API numbers them.

#include <string>
#include <string_view>

namespace tolvane::phone {

struct ApiError {
    int code;
    // Each constant's view refers to a string literal, so it stays valid for the whole program.
    std::string_view description;
};

inline constexpr ApiError kGeneralSyntaxError{1, "General syntax error"};
inline constexpr ApiError kUnknownCommand{2, "Unknown command"};
inline constexpr ApiError kSearchUnknownWhat{3, "Search: unknown WHAT"};
inline constexpr ApiError kEmptyTarget{4, "Empty target not allowed"};
inline constexpr ApiError kGetInvalidWhat{7, "GET: invalid WHAT"};
inline constexpr ApiError kInvalidUserHandle{8, "Invalid user handle"};
inline constexpr ApiError kUnknownUser{9, "Unknown user"};
inline constexpr ApiError kInvalidUserProp{10, "Invalid PROP"};
inline constexpr ApiError kInvalidCallId{11, "Invalid call id"};
inline constexpr ApiError kUnknownCall{12, "Unknown call"};
inline constexpr ApiError kInvalidCallProp{13, "Invalid PROP"};
inline constexpr ApiError kInvalidMessageId{14, "Invalid message id"};
inline constexpr ApiError kUnknownMessage{15, "Unknown message"};
inline constexpr ApiError kInvalidMessageProp{16, "Invalid PROP"};
// The SET errors have their own codes, separate from the GET ones, even where the wording matches.
inline constexpr ApiError kSetInvalidWhat{18, "SET: invalid WHAT"};
inline constexpr ApiError kSetInvalidCallId{19, "Invalid call id"};
inline constexpr ApiError kSetUnknownCall{20, "Unknown call"};
inline constexpr ApiError kDisallowedCallProp{21, "Unknown/disallowed call prop"};
inline constexpr ApiError kCannotHold{22, "Cannot hold this call at the moment"};
inline constexpr ApiError kCannotResume{23, "Cannot resume this call at the moment"};
inline constexpr ApiError kCannotHangup{24, "Cannot hangup inactive call"};
inline constexpr ApiError kMessageInvalidHandle{26, "Invalid user handle"};
inline constexpr ApiError kInvalidVersion{27, "Invalid version number"};
inline constexpr ApiError kUnknownUserStatus{28, "Unknown userstatus"};
inline constexpr ApiError kSearchTargetNotAllowed{29, "SEARCH: target not allowed"};
inline constexpr ApiError kInvalidParameter{33, "Invalid parameter"};
inline constexpr ApiError kCallInvalidHandle{34, "Invalid user handle"};
inline constexpr ApiError kUnknownPrivilege{40, "Unknown privilege"};
inline constexpr ApiError kEmptyMessage{43, "Cannot send empty message"};
inline constexpr ApiError kInvalidOpenWhat{69, "Invalid open what"};
inline constexpr ApiError kInvalidChatName{105, "Invalid chat name"};
inline constexpr ApiError kInvalidProfileProp{551, "Invalid profile property"};

// The code is written in decimal, then a single space, then the text. For example, kUnknownCall
// gives "ERROR 12 Unknown call".
inline std::string ErrorReply(const ApiError& error) {
    return "ERROR " + std::to_string(error.code) + " " + std::string(error.description);
}

}  // namespace tolvane::phone
