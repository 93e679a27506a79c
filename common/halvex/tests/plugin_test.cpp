#include <dlfcn.h>

#include "test_support.h"

namespace {

template <class... Arguments>
void Call(void* pPlugin, const char* pszFunction, Arguments... arguments) {
    reinterpret_cast<void (*)(Arguments...)>(dlsym(pPlugin, pszFunction))(arguments...);
}

TEST(Plugins, HaveRegistriesOfTheirOwnAndUnload) {
    InChild([] {
        const CTempDirectory directory;
        struct {
            std::filesystem::path path;
            void* pHandle = nullptr;
            std::string sTrace = "";
        } plugins[] = {{directory.Path() / "first.so"}, {directory.Path() / "second.so"}};

        for (auto& plugin : plugins) {
            std::filesystem::copy_file(HALVEX_PLUGIN_PATH, plugin.path);
            plugin.pHandle = dlopen(plugin.path.c_str(), RTLD_NOW);
            ASSERT_NE(plugin.pHandle, nullptr) << dlerror();
            Call(plugin.pHandle, "Listen", &plugin.sTrace);
        }
        for (const auto& plugin : plugins) Call(plugin.pHandle, "FailAssertion");
        for (const auto& plugin : plugins) {
            EXPECT_EQ(plugin.sTrace, "LA") << plugin.path;
            dlclose(plugin.pHandle);
            EXPECT_EQ(dlopen(plugin.path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << plugin.path;
        }
    });
}

}  // namespace
