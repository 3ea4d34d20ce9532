#include "testhost/main_loop.h"

namespace testhost {

bool MainLoop::post(std::function<void()> job)
{
    std::lock_guard lock(m_mutex);
    if (m_exit_code)
        return false;
    m_jobs.push_back(std::move(job));
    m_cv.notify_one();
    return true;
}

int MainLoop::run()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_cv.wait(lock, [&] { return m_exit_code || !m_jobs.empty(); });
            if (m_exit_code) {
                m_jobs.clear();
                return *m_exit_code;
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}

bool MainLoop::quit(int code)
{
    std::lock_guard lock(m_mutex);
    if (m_exit_code)
        return false;
    m_exit_code = code;
    m_cv.notify_all();
    return true;
}

} // namespace testhost
