// The include handler the library gives effect shaders, reduced to what they
// may rely on: "Common.hlsli" from the library's own text, nothing else.
#pragma once

#include "d3dcommon.h"

#include <string>
#include <vector>

namespace effects_testing {

class CommonInclude final : public ID3DInclude {
public:
    HRESULT STDMETHODCALLTYPE Open(D3D_INCLUDE_TYPE type, LPCSTR fileName, LPCVOID parentData, LPCVOID* data,
                                   UINT* bytes) override;
    HRESULT STDMETHODCALLTYPE Close(LPCVOID data) override;

    // Every name the compiler asked for, served or not, in order.
    const std::vector<std::string>& Requests() const { return requests_; }

private:
    std::vector<std::string> requests_;
};

}  // namespace effects_testing
