// One removal step run on its own: the context it reads, on a door of the
// test's choosing, without the whole application. An application object is
// still there, bare, for the message boxes' caption.
#pragma once

#include "app/RunContext.h"

#include <memory>

namespace lvtest {

class StepRun
{
public:
    explicit StepRun(LPCSTR title = nullptr) : m_door(new CRealDoor()), run(*m_door)
    {
        if (title)
            app.m_pszAppName = title;
    }
    StepRun(const StepRun&) = delete;
    StepRun& operator=(const StepRun&) = delete;

    void UseDoor(std::unique_ptr<CDoor> door)
    {
        m_door = std::move(door);
        run.UseDoor(*m_door);
    }
    CDoor& Door() { return *m_door; }

    CWinApp app;

private:
    std::unique_ptr<CDoor> m_door;

public:
    CRunContext run;
};

} // namespace lvtest
