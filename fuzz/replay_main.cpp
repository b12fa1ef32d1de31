// Replays files (or every file below the folders given) through LLVMFuzzerTestOneInput.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fs = std::filesystem;

static void RunFile(const fs::path& p, int& count) {
    std::ifstream in(p, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    ++count;
}

int main(int argc, char** argv) {
    // This main stands in for the libFuzzer driver, so it must call the initializer itself before
    // the first input, or the codecs it installs would be missing.
    LLVMFuzzerInitialize(&argc, &argv);
    int count = 0;
    // An argument that is neither a folder nor a regular file is passed over and not counted.
    for (int i = 1; i < argc; ++i) {
        fs::path root(argv[i]);
        std::error_code ec;
        if (fs::is_directory(root, ec)) {
            for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
                 it != fs::recursive_directory_iterator(); it.increment(ec)) {
                if (ec) break;
                // The increment is what descends into a folder, so recursion has to be switched
                // off before continue reaches it; everything below the skipped folder is then left
                // out too.
                if (it->path().filename() == "oracle") {
                    it.disable_recursion_pending();
                    continue;
                }
                if (it->is_regular_file(ec)) RunFile(it->path(), count);
            }
        } else if (fs::is_regular_file(root, ec)) {
            RunFile(root, count);
        }
    }
    std::printf("replayed %d inputs\n", count);
    return 0;
}
