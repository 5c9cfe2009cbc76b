// What a lock guards, said in the code so that clang's thread-safety
// analysis (-Wthread-safety, an error in the clang build) proves every use:
// a member marked ZK_GUARDED_BY(lock_) is read only with lock_ held, shared
// or exclusively, and written only with it held exclusively; a function
// marked ZK_REQUIRES(lock_) is called only with it held. Other compilers see
// nothing.
#pragma once

#if defined(__clang__)
#define ZK_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define ZK_THREAD_ANNOTATION(x)
#endif

// A lock class, and a class whose objects hold a lock for their scope.
#define ZK_CAPABILITY(kind) ZK_THREAD_ANNOTATION(capability(kind))
#define ZK_SCOPED_CAPABILITY ZK_THREAD_ANNOTATION(scoped_lockable)

#define ZK_GUARDED_BY(lock) ZK_THREAD_ANNOTATION(guarded_by(lock))
#define ZK_REQUIRES(...) ZK_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ZK_REQUIRES_SHARED(...) ZK_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))

// Said of the functions that take and let go of a lock.
#define ZK_ACQUIRE(...) ZK_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ZK_ACQUIRE_SHARED(...) ZK_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define ZK_RELEASE(...) ZK_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define ZK_RELEASE_SHARED(...) ZK_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
