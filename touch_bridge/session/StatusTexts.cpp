#include "session/StatusTexts.h"

#include <array>
#include <utility>

namespace bridge {

std::string statusMessage(std::string_view code, bool wireless)
{
    if (code == "connecting_device")
        return std::string("正在建立") + (wireless ? "无线" : "USB") + "设备会话";
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> fixed{{
        {"capture_mux_ready", "正在通过镜像共存 USB 通道连接设备"},
        {"discovering_wireless_device", "正在通过 RemotePairing 发现无线设备"},
        {"checking_developer_environment", "正在检查开发者模式和开发者镜像"},
        {"testing_developer_image_sources", "正在检查 GitHub 开发者镜像下载"},
        {"downloading_developer_image", "正在下载并校验开发者镜像"},
        {"mounting_developer_image", "正在准备开发者镜像"},
        {"switching_developer_image", "当前镜像不可用，正在尝试其他兼容镜像"},
        {"remounting_developer_image", "正在刷新不兼容的开发者镜像"},
        {"checking_developer_image_ticket", "正在检查设备上的开发者镜像签名"},
        {"personalizing_developer_image", "正在向 Apple 请求开发者镜像签名"},
        {"uploading_developer_image", "正在向设备传输开发者镜像"},
        {"activating_developer_image", "正在设备上挂载开发者镜像"},
        {"verifying_developer_image", "正在验证开发者镜像挂载结果"},
        {"initializing_touch", "正在初始化触控通道"},
    }};
    for (const auto& [known, message] : fixed) {
        if (known == code)
            return std::string(message);
    }
    return std::string(code);
}

} // namespace bridge
