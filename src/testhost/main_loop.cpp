#include "testhost/main_loop.h"

namespace testhost {

MainLoop::MainLoop()
    : m_context(g_main_context_default())
    , m_loop(g_main_loop_new(m_context, FALSE))
{
}

MainLoop::~MainLoop() { g_main_loop_unref(m_loop); }

bool MainLoop::post(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_exit_code)
            return false;
    }
    auto* heap = new std::function<void()>(std::move(job));
    // Always queued, never run in place (a caller on the loop's thread does
    // not re-enter); one priority for every job, so they run in order.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, m_context);
    g_source_unref(source);
    return true;
}

int MainLoop::run()
{
    g_main_loop_run(m_loop);
    std::lock_guard lock(m_mutex);
    return m_exit_code.value_or(0);
}

bool MainLoop::quit(int code)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_exit_code)
            return false;
        m_exit_code = code;
    }
    g_main_loop_quit(m_loop);
    g_main_context_wakeup(m_context);
    return true;
}

} // namespace testhost
