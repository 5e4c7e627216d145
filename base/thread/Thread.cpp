#include "base/thread/Thread.h"

#include "base/log/LogManager.h"

#include <limits.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <type_traits>

#if defined(__SANITIZE_ADDRESS__)
#define ENGINE_THREAD_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ENGINE_THREAD_ASAN 1
#endif
#endif

static_assert(std::is_integral_v<pthread_t> && sizeof(pthread_t) <= sizeof(Thread::Handle),
              "Thread::Handle carries a pthread_t");

namespace
{
// Sanitizer builds use several times the stack of a plain build per frame; the small
// stacks the engine asks for would overflow there.
#if defined(ENGINE_THREAD_ASAN)
constexpr uint32_t StackScale = 4;
#else
constexpr uint32_t StackScale = 1;
#endif

size_t effectiveStackSize(uint32_t requested)
{
    size_t size = static_cast<size_t>(requested) * StackScale;
    if (size < static_cast<size_t>(PTHREAD_STACK_MIN))
        size = static_cast<size_t>(PTHREAD_STACK_MIN);
    const long page = sysconf(_SC_PAGESIZE);
    if (page > 0)
        size = (size + static_cast<size_t>(page) - 1) / static_cast<size_t>(page) * static_cast<size_t>(page);
    return size;
}
} // namespace

Thread::~Thread()
{
    requestStop();
    join();
}

bool Thread::start(Function function, void* userData, int32_t affinityMask, const char* name, int32_t priorityLevel,
                   uint32_t stackSize)
{
    if (m_function != nullptr) {
        LogManager::getInstance().printError("Error: thread '%s' is already running\n", m_name.c_str());
        return false;
    }
    if (function == nullptr) {
        LogManager::getInstance().printError("Error: no function given for thread '%s'\n", name ? name : "");
        return false;
    }
    m_function = function;
    m_userData = userData;
    m_stopFlag.store(false, std::memory_order_relaxed);
    m_name = name ? name : "";
    m_affinityMask = affinityMask;
    m_priorityLevel = priorityLevel;

    // The priority is applied by the thread itself (threadMain): Linux keeps a nice value
    // per thread, while the attribute's scheduling parameter only serves real-time policies.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    if (stackSize != 0)
        pthread_attr_setstacksize(&attributes, effectiveStackSize(stackSize));
    pthread_t handle{};
    int result = pthread_create(&handle, &attributes, &Thread::threadMain, this);
    pthread_attr_destroy(&attributes);
    if (result != 0 && stackSize != 0)
        result = pthread_create(&handle, nullptr, &Thread::threadMain, this);
    if (result != 0) {
        LogManager::getInstance().printError("Error: could not create thread '%s' (%s)\n", m_name.c_str(),
                                             strerror(result));
        m_function = nullptr;
        m_userData = nullptr;
        return false;
    }
    m_handle = static_cast<Handle>(handle);
    m_id = m_handle;
    return true;
}

void Thread::join()
{
    if (m_function == nullptr)
        return;
    pthread_join(static_cast<pthread_t>(m_handle), nullptr);
    m_function = nullptr;
}

void* Thread::threadMain(void* argument)
{
    Thread* thread = static_cast<Thread*>(argument);
    if (!thread->m_name.empty())
        pthread_setname_np(pthread_self(), makeSystemName(thread->m_name).c_str());
    if (thread->m_priorityLevel != 2) {
        // Raising a priority needs a privilege most processes lack: the thread then runs
        // at the inherited priority.
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), getSchedulingPriority(thread->m_priorityLevel));
    }
    if (thread->m_affinityMask != -1)
        setAffinity(getCurrentThreadId(), thread->m_affinityMask);
    thread->m_function(thread->m_userData, thread->m_stopFlag);
    return nullptr;
}

Thread::Handle Thread::getCurrentThreadId()
{
    return static_cast<Handle>(pthread_self());
}

void Thread::sleepMicroseconds(uint32_t microseconds)
{
    // nanosleep, since usleep may refuse a second or more.
    timespec remaining{static_cast<time_t>(microseconds / 1000000u), static_cast<long>(microseconds % 1000000u) * 1000};
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

int32_t Thread::getSchedulingPriority(int32_t level)
{
    static const int32_t priorities[5] = {-19, -10, 0, 10, 19};
    return static_cast<uint32_t>(level) < 5 ? priorities[level] : 0;
}

void Thread::setAffinity(Handle, int32_t)
{
}

std::string Thread::makeSystemName(const std::string& name)
{
    if (name.size() <= MaxSystemNameLength)
        return name;
    size_t length = MaxSystemNameLength;
    // Step back over continuation bytes so that the cut falls before a lead byte.
    while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80)
        --length;
    return name.substr(0, length);
}
