// A PAM module for the credential tests: authentication asks its "prompts=N"
// password prompts in one conversation call and succeeds when the
// conversation answers every one with "password=<text>"; with "last=<style>"
// the last message has that style instead ("last=null": no message at all)
// and needs no answer. The account check always passes. The Linux-PAM module ABI is declared here from its
// documented layout, as the machine has no PAM headers.

#include <stdlib.h>
#include <string.h>

struct pam_handle;
struct pam_message {
    int msg_style;
    const char* msg;
};
struct pam_response {
    char* resp;
    int resp_retcode;
};
struct pam_conv {
    int (*conv)(int, const struct pam_message**, struct pam_response**, void*);
    void* appdata_ptr;
};

enum { kSuccess = 0, kServiceError = 3, kAuthError = 7, kConversationItem = 5, kPromptEchoOff = 1 };

int pam_get_item(const struct pam_handle* handle, int type, const void** item);

static const char* argument(int argc, const char** argv, const char* key) {
    const size_t length = strlen(key);
    for (int i = 0; i < argc; ++i) {
        if (strncmp(argv[i], key, length) == 0) return argv[i] + length;
    }
    return NULL;
}

__attribute__((visibility("default"))) int pam_sm_authenticate(struct pam_handle* handle, int flags, int argc,
                                                               const char** argv) {
    (void)flags;
    const char* count = argument(argc, argv, "prompts=");
    const char* password = argument(argc, argv, "password=");
    const void* item = NULL;
    if (!count || !password || pam_get_item(handle, kConversationItem, &item) != kSuccess || !item) return kServiceError;
    const struct pam_conv* conversation = item;
    const char* last = argument(argc, argv, "last=");
    const int prompts = atoi(count);
    struct pam_message* messages = calloc((size_t)prompts, sizeof *messages);
    const struct pam_message** pointers = calloc((size_t)prompts, sizeof *pointers);
    if (!messages || !pointers) return kServiceError;
    for (int i = 0; i < prompts; ++i) {
        messages[i].msg_style = kPromptEchoOff;
        messages[i].msg = "Password: ";
        pointers[i] = &messages[i];
    }
    const int asked = last ? prompts - 1 : prompts;
    if (last && prompts > 0) {
        if (strcmp(last, "null") == 0) {
            pointers[prompts - 1] = NULL;
        } else {
            messages[prompts - 1].msg_style = atoi(last);
            messages[prompts - 1].msg = "Notice";
        }
    }
    struct pam_response* responses = NULL;
    int result = conversation->conv(prompts, pointers, &responses, conversation->appdata_ptr);
    if (result == kSuccess) {
        for (int i = 0; i < asked; ++i) {
            if (!responses || !responses[i].resp || strcmp(responses[i].resp, password) != 0) result = kAuthError;
        }
    }
    for (int i = 0; responses && i < prompts; ++i) free(responses[i].resp);
    free(responses);
    free(pointers);
    free(messages);
    return result;
}

__attribute__((visibility("default"))) int pam_sm_setcred(struct pam_handle* handle, int flags, int argc,
                                                          const char** argv) {
    (void)handle, (void)flags, (void)argc, (void)argv;
    return kSuccess;
}

__attribute__((visibility("default"))) int pam_sm_acct_mgmt(struct pam_handle* handle, int flags, int argc,
                                                            const char** argv) {
    (void)handle, (void)flags, (void)argc, (void)argv;
    return kSuccess;
}
