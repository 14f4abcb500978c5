// System services of a device: quitting, opening a web address with the system's handler, file
// tests, and screen capture (the renderer provides it; a headless device has none).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/core/engine_system.h"

namespace rv {

class SystemServices : public EngineSystem {
  public:
    // Asks the application to quit after this frame.
    void quit() { quitRequested_ = true; }
    bool quitRequested() const { return quitRequested_; }

    // Opens `url` with the desktop's handler for web addresses (xdg-open), passing it as one
    // argument to the program and never through a shell. Only http and https addresses are
    // opened. Returns false, with a line in the log, when it cannot even start the handler; the
    // handler's own verdict (it found no browser) comes later, in urlOpening().
    bool openUrl(const std::string& url);
    enum class UrlOpening { None, Pending, Opened, Failed };
    // How the last openUrl went: Pending while the handler runs, then Opened or Failed.
    UrlOpening urlOpening() const { return urlOpening_; }
    // The program handed the address; xdg-open unless a test needs another.
    void setUrlOpener(std::string program) { opener_ = std::move(program); }
    // Addresses passed to openUrl, in order (tests read them; a headless device opens nothing).
    const std::vector<std::string>& openedUrls() const { return opened_; }
    // Headless devices record addresses without starting a program.
    void setLaunchPrograms(bool on) { launch_ = on; }

    static bool fileExists(const std::string& path);

    // Writes what is on screen to a PNG file; false when there is no screen or the write failed.
    using Capture = std::function<bool(const std::string& path)>;
    void setCapture(Capture c) { capture_ = std::move(c); }
    bool captureScreen(const std::string& path);

    void attached(Engine& e) override { engine_ = &e; }
    // Hears back from the handler, without waiting for it.
    void latePhase(Engine& e) override;
    ~SystemServices() override;

  private:
    Engine* engine_ = nullptr;
    bool quitRequested_ = false;
    bool launch_ = false;
    std::vector<std::string> opened_;
    Capture capture_;
    std::string opener_ = "xdg-open";
    UrlOpening urlOpening_ = UrlOpening::None;
    int handler_ = 0;            // the process id of the handler whose verdict is awaited
    std::vector<int> children_;  // handlers not yet reaped, that one included
};

}  // namespace rv
