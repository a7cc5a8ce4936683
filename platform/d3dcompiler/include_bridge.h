// The front end's #include requests, served through an ID3DInclude handler
// as the Windows compiler serves them: Open for each include, Close once for
// every Open that succeeded, when the front end is done with the text.
#pragma once

#include <shaderc/shaderc.h>

#include <memory>
#include <string>
#include <vector>

#include "d3dcommon.h"

namespace platform::d3dcompiler {

class IncludeBridge {
public:
    // handler: null (every include fails), D3D_COMPILE_STANDARD_FILE_INCLUDE
    // (files relative to the including file's folder, then to the current
    // folder), or the caller's handler, borrowed for the bridge's lifetime.
    explicit IncludeBridge(ID3DInclude* handler) : handler_(handler) {}
    // Closes whatever the front end did not give back.
    ~IncludeBridge();
    IncludeBridge(const IncludeBridge&) = delete;
    IncludeBridge& operator=(const IncludeBridge&) = delete;

    // The callbacks for shaderc_compile_options_set_include_callbacks, with
    // the bridge as user data. They never throw.
    static shaderc_include_result* Resolve(void* bridge, const char* requested, int type, const char* requester,
                                           size_t depth);
    static void Release(void* bridge, shaderc_include_result* result);

private:
    struct Include {
        shaderc_include_result result{};
        std::string name;
        std::string text;  // file contents, or the error text when it failed
        LPCVOID handlerData = nullptr;
        bool fromHandler = false;
    };

    void Open(Include& include, int type, const char* requester);
    void OpenThroughHandler(Include& include, int type, const char* requester);
    void ReadFile(Include& include, const char* requester);
    LPCVOID ParentData(const char* requester) const;
    void Close(Include& include) noexcept;

    ID3DInclude* handler_;
    std::vector<std::unique_ptr<Include>> open_;
};

}  // namespace platform::d3dcompiler
