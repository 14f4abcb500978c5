// What a developer fills in before a release: the identifiers the advertising network issues for
// the application and its two ad units (one set per store platform), the hashed id of the
// development device that receives test ads, and the privacy-policy address.
#pragma once

namespace rv::scenes {

struct AdsSettings {
    const char* androidAppId;
    const char* androidBannerId;
    const char* androidInterstitialId;
    const char* iosAppId;
    const char* iosBannerId;
    const char* iosInterstitialId;
    // 32 upper-case hexadecimal characters, as the network's log prints it for the device.
    const char* testDeviceId;
};

inline constexpr AdsSettings kAdsSettings{
    "rollvane-android-app~4000000001",          "rollvane-android-banner/4000000002",
    "rollvane-android-interstitial/4000000003", "rollvane-ios-app~5000000001",
    "rollvane-ios-banner/5000000002",           "rollvane-ios-interstitial/5000000003",
    "6D1F8A2C9B3E47D0A5C4E1F2B7A90C38",
};

inline constexpr const char* kPrivacyPolicyUrl = "https://rollvane.example/privacy";

}  // namespace rv::scenes
