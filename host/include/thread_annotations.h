#pragma once

// Clang's thread-safety analysis: with -Wthread-safety, Clang checks that
// every field marked GUARDED_BY is touched only with its mutex held, and
// that every function marked REQUIRES is called so. Other compilers see
// nothing: the marks cost nothing at run time either way.
#if defined(__clang__)
#define COMMA2CRLF_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define COMMA2CRLF_THREAD_ANNOTATION(x)
#endif

// A type whose objects are locks.
#define CAPABILITY(name) COMMA2CRLF_THREAD_ANNOTATION(capability(name))
// An object that holds a lock from its construction to its destruction.
#define SCOPED_CAPABILITY COMMA2CRLF_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(lock) COMMA2CRLF_THREAD_ANNOTATION(guarded_by(lock))
#define REQUIRES(...) COMMA2CRLF_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// The function takes the lock, or lets it go.
#define ACQUIRE(...) COMMA2CRLF_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) COMMA2CRLF_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// The function is called without the lock: it takes it itself.
#define EXCLUDES(...) COMMA2CRLF_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
