#include "server_core/business/remote_assist/verification_code.h"

#include <algorithm>
#include <array>

#include "utils/crypto/crypto_utils.h"
#include "utils/log/log.h"

namespace host {
namespace {

constexpr char kTag[] = "Server.Utils";
constexpr std::size_t kSeedWords = std::mt19937::state_size;

std::optional<std::vector<uint32_t>> randomDeviceWords(std::size_t count) {
    try {
        std::random_device device;
        if (device.entropy() <= 0) return std::nullopt;
        std::vector<uint32_t> words(count);
        for (uint32_t& word : words) word = device();
        return words;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::mt19937 seededFrom(const std::vector<uint32_t>& words) {
    std::seed_seq sequence(words.begin(), words.end());
    return std::mt19937(sequence);
}

char pick(std::mt19937& generator, std::string_view alphabet) {
    std::uniform_int_distribution<std::size_t> choice(0, alphabet.size() - 1);
    return alphabet[choice(generator)];
}

}  // namespace

CodeRandomSources defaultCodeRandomSources() {
    return {[](void* buffer, std::size_t count) { return utils::crypto::fillSecureRandom(buffer, count); },
            randomDeviceWords};
}

std::optional<std::mt19937> seedVerificationCodeRng(const CodeRandomSources& sources) {
    std::vector<uint32_t> words(kSeedWords);
    if (sources.secure && sources.secure(words.data(), words.size() * sizeof(uint32_t))) {
        return seededFrom(words);
    }
    ORVO_LOG_WARN(kTag)
        << "verification_code_rng result=degraded reason=secure_seed_unavailable fallback=random_device";
    if (sources.device) {
        if (std::optional<std::vector<uint32_t>> fromDevice = sources.device(kSeedWords);
            fromDevice && fromDevice->size() == kSeedWords) {
            return seededFrom(*fromDevice);
        }
    }
    ORVO_LOG_ERROR(kTag) << "verification_code_rng result=failed reason=random_device_unavailable";
    return std::nullopt;
}

std::string generateVerificationCode(std::size_t length, const CodeRandomSources& sources) {
    if (length < 3) {
        ORVO_LOG_ERROR(kTag) << "length must be at least 3.";
        return {};
    }
    std::optional<std::mt19937> generator = seedVerificationCodeRng(sources);
    if (!generator) return {};
    std::string alphabet(kCodeLetters);
    alphabet += kCodeDigits;
    std::string code;
    code.reserve(length);
    code += pick(*generator, kCodeLetters);
    code += pick(*generator, kCodeDigits);
    while (code.size() < length) code += pick(*generator, alphabet);
    std::shuffle(code.begin(), code.end(), *generator);
    return code;
}

}  // namespace host
