/*
 * Builds a pthread mutex, recursive when asked. ok records whether every setup call succeeded;
 * while it is false, lock and the inline calls fail without touching the mutex.
 */
#include "engine-support/Mutex.h"

namespace vantor {

Mutex::Mutex(const char* mutexName, bool recursive) : name(mutexName ? mutexName : "") {
    if (recursive) {
        pthread_mutexattr_t attr;
        if (pthread_mutexattr_init(&attr) != 0) return;
        if (pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0)
            ok = pthread_mutex_init(&mutex, &attr) == 0;
        pthread_mutexattr_destroy(&attr);
    } else {
        ok = pthread_mutex_init(&mutex, nullptr) == 0;
    }
}

Mutex::~Mutex() {
    if (ok) pthread_mutex_destroy(&mutex);
}

bool Mutex::lock() {
    return ok && pthread_mutex_lock(&mutex) == 0;
}

} // namespace vantor
