#pragma once
#include <array>
#include <optional>
#include <string_view>

namespace ombrino {

// The two ways a PDF leaves the machine. The raw values are what the settings store keeps.
enum class SendTransport { airDrop, oneDrive };

// In the order the settings window offers them.
inline constexpr std::array<SendTransport, 2> allSendTransports{SendTransport::airDrop, SendTransport::oneDrive};

constexpr std::string_view rawValue(SendTransport transport) {
  return transport == SendTransport::oneDrive ? "oneDrive" : "airDrop";
}

// What the user reads: the nearby share is KDE Connect's here.
constexpr std::string_view displayName(SendTransport transport) {
  return transport == SendTransport::oneDrive ? "OneDrive folder" : "KDE Connect";
}

// Exactly the raw values, case and all; anything else is no transport.
constexpr std::optional<SendTransport> sendTransportFromRawValue(std::string_view raw) {
  for (auto transport : allSendTransports)
    if (raw == rawValue(transport)) return transport;
  return std::nullopt;
}

} // namespace ombrino
