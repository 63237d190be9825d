/*
 * Feeds a file to libcrypto in 64 KiB pieces, so memory use does not grow with the file, and
 * returns the digest as lowercase hex. Without ZRSP_HAVE_SHA256 hashing throws, which callers can
 * foresee by asking ManifestAvailable.
 */
#include "sha256_file.h"

#include <fstream>
#include <vector>

#ifdef ZRSP_HAVE_SHA256
#include <openssl/evp.h>
#endif

#include "exit_status.h"

namespace zrsp_tool {

bool ManifestAvailable() {
#ifdef ZRSP_HAVE_SHA256
    return true;
#else
    return false;
#endif
}

std::string Sha256OfFile(const std::string& path, uint64_t* size) {
#ifdef ZRSP_HAVE_SHA256
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ToolError(kExitInput, path + ": cannot be read for its SHA-256");
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) {
        // Freeing a null context is allowed, so both failures share this path.
        EVP_MD_CTX_free(ctx);
        throw ToolError(kExitInternal, "SHA-256 is not available");
    }
    std::vector<char> buffer(1 << 16);
    uint64_t total = 0;
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last, short read sets the fail state but still delivers bytes: 70,000 bytes arrive
        // as 65,536 and then 4,464.
        const std::streamsize n = in.gcount();
        if (n > 0) {
            EVP_DigestUpdate(ctx, buffer.data(), static_cast<size_t>(n));
            total += static_cast<uint64_t>(n);
        }
    }
    // Tests bad, not fail, because an ordinary end of file sets fail too.
    const bool failed = in.bad();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx, digest, &length);
    EVP_MD_CTX_free(ctx);
    if (failed) throw ToolError(kExitInput, path + ": read failed while taking its SHA-256");
    static const char* const kDigits = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex.push_back(kDigits[digest[i] >> 4]);
        hex.push_back(kDigits[digest[i] & 15]);
    }
    if (size) *size = total;
    return hex;
#else
    (void)size;
    throw ToolError(kExitUsage, path + ": this build of zrsp has no SHA-256 (built without libcrypto)");
#endif
}

}  // namespace zrsp_tool
