// The demo: seeds an installation of the product, runs the uninstaller and
// shows what was there before and what is left after. Each subsystem adds
// one DemoPart in its own file; parts register themselves.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct DemoContext
{
    std::string installDir;     // the tree "/W" names, no trailing backslash
    std::string appDir;         // where the uninstaller and its RVREG.INI lie: the tree itself
    std::string workDir;        // the demo's own files, outside the tree
    std::string name, version, company;     // the settings of RVREG.INI
};

// One thing the demo looks at: a label and whether it is there now.
struct DemoItem
{
    std::string label;
    bool present;
    std::string value = "";     // shown instead of present/absent when set (a count, say)

    bool operator==(const DemoItem& other) const
    {
        return label == other.label && present == other.present && value == other.value;
    }
};

class DemoPart
{
public:
    explicit DemoPart(const char* title);
    virtual ~DemoPart() {}
    const char* Title() const { return m_title; }
    // Creates what the product (and its neighbours) would have installed.
    virtual void Seed(const DemoContext& context) = 0;
    // The state of everything seeded, in a fixed order.
    virtual std::vector<DemoItem> Report(const DemoContext& context) = 0;

private:
    const char* m_title;
};

std::vector<DemoPart*>& DemoParts();

// Helpers for parts.
void DemoWriteFile(const std::string& path, const std::string& text);
void DemoMakeDirs(const std::string& path);
bool DemoExists(const std::string& path);
