#include "platform/metafilemodule.h"

#include <dlfcn.h>
#include <unistd.h>

#include <mutex>
#include <vector>

namespace corvane {

namespace {

struct TModule {
    TMetafileModuleEntry Entry = nullptr;
    std::string Path;
};

std::string ExecutableFolder() {
    std::vector<char> buf(4096);
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return {};
    std::string exe(buf.data(), size_t(n));
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

// Beside the program, where an install puts it relative to the program's folder, then the build
// tree the program was built in (the tests, the benchmarks and corvane-info run from there).
std::vector<std::string> Candidates() {
    std::vector<std::string> out;
    const std::string folder = ExecutableFolder();
    if (!folder.empty()) {
        out.push_back(folder + "/" + kMetafileModuleFile);
#ifdef CORVANE_MODULE_RELDIR
        out.push_back(folder + "/" CORVANE_MODULE_RELDIR "/" + kMetafileModuleFile);
#endif
    }
#ifdef CORVANE_BUILD_MODULE_DIR
    out.push_back(std::string(CORVANE_BUILD_MODULE_DIR "/") + kMetafileModuleFile);
#endif
    return out;
}

const TModule& Module() {
    static std::once_flag once;
    static TModule module;
    std::call_once(once, [] {
        for (const std::string& path : Candidates()) {
            if (access(path.c_str(), R_OK) != 0) continue;
            // Kept open for the life of the process: Qt's objects made inside outlive any draw.
            void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!handle) continue;
            auto entry = reinterpret_cast<TMetafileModuleEntry>(dlsym(handle, kMetafileModuleEntryName));
            if (!entry) continue;
            module.Entry = entry;
            module.Path = path;
            break;
        }
    });
    return module;
}

// Without the module the raster keeps its background, as without any rasterizer.
void ModuleRasterize(TMetafilePlayFn play, const void* context, uint8_t* bgr, int width, int height, int64_t stride) {
    const TModule& m = Module();
    if (m.Entry) m.Entry(kMetafileModuleAbi, play, context, bgr, width, height, stride);
}

} // namespace

TMetafileRasterizer gMetafileRasterizer = nullptr;

void IEInstallMetafileModuleRasterizer() { gMetafileRasterizer = ModuleRasterize; }

std::string IEMetafileModulePath() { return Module().Path; }

} // namespace corvane
