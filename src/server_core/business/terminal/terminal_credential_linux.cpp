#include "server_core/business/terminal/terminal_credential_linux.h"

#include <dlfcn.h>
#include <pwd.h>
#include <string.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace host::business::terminal {
namespace {

// The Linux-PAM application ABI this check uses, declared from its
// documented layout: the library is loaded at run time, so no PAM header
// is needed to build.
struct PamMessage {
    int msg_style;
    const char* msg;
};
struct PamResponse {
    char* resp;
    int resp_retcode;
};
struct PamConversation {
    int (*conv)(int, const PamMessage**, PamResponse**, void*);
    void* appdata_ptr;
};
struct PamHandle;

constexpr int kPamSuccess = 0;
constexpr int kPamConversationError = 19;
constexpr int kPamUserItem = 2;
constexpr int kPromptEchoOff = 1;
constexpr int kErrorMessage = 3;
constexpr int kTextInfo = 4;
constexpr int kMaxMessages = 32;

using PamStart = int (*)(const char*, const char*, const PamConversation*, PamHandle**);
using PamEnd = int (*)(PamHandle*, int);
using PamCall = int (*)(PamHandle*, int);
using PamGetItem = int (*)(const PamHandle*, int, const void**);

void discardResponses(PamResponse* responses, int count) {
    for (int i = 0; i < count; ++i) {
        if (responses[i].resp != nullptr) {
            ::explicit_bzero(responses[i].resp, std::strlen(responses[i].resp));
            std::free(responses[i].resp);
        }
    }
    std::free(responses);
}

// Answers only password prompts without echo; any other question fails
// the conversation, so the stack cannot make us reveal the password in a
// visible prompt.
int converse(int count, const PamMessage** messages, PamResponse** out, void* data) {
    if (count < 1 || count > kMaxMessages || messages == nullptr || out == nullptr || data == nullptr) {
        return kPamConversationError;
    }
    auto* responses = static_cast<PamResponse*>(std::calloc(static_cast<std::size_t>(count), sizeof(PamResponse)));
    if (responses == nullptr) return kPamConversationError;
    const auto* password = static_cast<const std::string*>(data);
    for (int i = 0; i < count; ++i) {
        const PamMessage* message = messages[i];
        if (message == nullptr) {
            discardResponses(responses, count);
            return kPamConversationError;
        }
        if (message->msg_style == kPromptEchoOff) {
            responses[i].resp = ::strdup(password->c_str());
            if (responses[i].resp == nullptr) {
                discardResponses(responses, count);
                return kPamConversationError;
            }
        } else if (message->msg_style != kErrorMessage && message->msg_style != kTextInfo) {
            discardResponses(responses, count);
            return kPamConversationError;
        }
    }
    *out = responses;
    return kPamSuccess;
}

bool lookUpAccount(uid_t uid, std::string& name) {
    std::vector<char> buffer(16384);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int result = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
        if (result == ERANGE) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (result != 0 || found == nullptr || found->pw_name == nullptr || found->pw_name[0] == '\0') return false;
        name = found->pw_name;
        return true;
    }
}

class PamLibrary {
public:
    PamLibrary() : handle_(::dlopen("libpam.so.0", RTLD_NOW | RTLD_LOCAL)) {
        if (handle_ == nullptr) return;
        start = reinterpret_cast<PamStart>(::dlsym(handle_, "pam_start"));
        end = reinterpret_cast<PamEnd>(::dlsym(handle_, "pam_end"));
        authenticate = reinterpret_cast<PamCall>(::dlsym(handle_, "pam_authenticate"));
        accountManagement = reinterpret_cast<PamCall>(::dlsym(handle_, "pam_acct_mgmt"));
        getItem = reinterpret_cast<PamGetItem>(::dlsym(handle_, "pam_get_item"));
    }
    ~PamLibrary() {
        if (handle_ != nullptr) ::dlclose(handle_);
    }
    bool usable() const { return start && end && authenticate && accountManagement && getItem; }

    PamStart start = nullptr;
    PamEnd end = nullptr;
    PamCall authenticate = nullptr;
    PamCall accountManagement = nullptr;
    PamGetItem getItem = nullptr;

private:
    void* handle_;
};

bool userUnchanged(const PamLibrary& pam, PamHandle* handle, const std::string& account) {
    const void* item = nullptr;
    return pam.getItem(handle, kPamUserItem, &item) == kPamSuccess && item != nullptr &&
           account == static_cast<const char*>(item);
}

}  // namespace

bool verifyUserCredential(uid_t uid, const std::string& password, std::string& userName, std::string& error) {
    error.clear();
    std::string account;
    if (!lookUpAccount(uid, account)) {
        error = kCredentialNativeUnavailable;
        return false;
    }
    userName = account;
    if (password.find('\0') != std::string::npos) {
        error = kCredentialPasswordError;
        return false;
    }
    const PamLibrary pam;
    if (!pam.usable()) {
        error = kCredentialNativeUnavailable;
        return false;
    }
    const PamConversation conversation{converse, const_cast<std::string*>(&password)};
    PamHandle* handle = nullptr;
    int status = pam.start("other", account.c_str(), &conversation, &handle);
    if (status != kPamSuccess) {
        error = kCredentialNativeUnavailable;
        return false;
    }
    bool accepted = false;
    status = pam.authenticate(handle, 0);
    if (status == kPamSuccess && userUnchanged(pam, handle, account)) {
        status = pam.accountManagement(handle, 0);
        accepted = status == kPamSuccess && userUnchanged(pam, handle, account);
    }
    pam.end(handle, status);
    if (!accepted) error = kCredentialPasswordError;
    return accepted;
}

}  // namespace host::business::terminal
