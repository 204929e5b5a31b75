#pragma once

// Readers of the sign-in and account replies' "data" members. Each raises
// std::exception on a missing or unreadable member, which the reply
// pipeline turns into a failed reply; members read before it are kept.
//
// Stateless; any thread.

#include <nlohmann/json_fwd.hpp>

namespace shared::business_api {

struct ZrbHttpResponse;
struct LoginResponse;
struct CheckTokenResponse;
struct CreateGuestResponse;
struct GetUserInfoResponse;

void readLoginData(const nlohmann::json& data, LoginResponse& record);
void readTokenCheckData(const nlohmann::json& data, CheckTokenResponse& record);
void readGuestData(const nlohmann::json& data, CreateGuestResponse& record);

// The account of a user-info reply whose head said code 0 and HTTP 200:
// needs the reply's timestamp header and every member of an object "data".
// False, with code -1 and the error in msg, when anything is missing.
bool readUserInfoReply(const ZrbHttpResponse& reply, GetUserInfoResponse& record);

}  // namespace shared::business_api
