#pragma once

// Confinement of the script helper. A script is untrusted code running on a JavaScript engine
// with a JIT; if it ever broke out of the engine, it would find a process that can do nothing
// but compute and answer on its pipe. The helper confines itself in two steps, because the
// engine has needs of its own while it starts:
//
// - Before the engine starts, while the helper is still a single thread: the environment is
//   cleared, every inherited descriptor but stdin, stdout and stderr is closed, the helper enters
//   new user and network namespaces, sets no_new_privs, limits file size and thread count,
//   restricts file access with Landlock to the few files the engine reads while it starts, and
//   drops every capability. Namespaces can only be entered by a single-threaded process and
//   Landlock binds only the calling thread and those it starts later, so this cannot wait.
// - After the engine has started and before the script is read: the descriptor limit is lowered
//   to what is open, and a seccomp filter, applied to every thread, allows only the system calls
//   the engine needs to run a script and answer. From then on no file, socket or process can be
//   made.
//
// Each measure is taken where the system offers it; the helper still works without it, and the
// report says which took effect.

#include <string>
#include <vector>

namespace quorvex::sandbox_helper {

class Confinement {
  public:
    // The first step, before the engine starts.
    void before_engine();
    // The second step, once the engine runs and before the script is read.
    void before_script();

    // What took effect and what did not, as one line of text for the browser's debug log.
    std::string report() const;

  private:
    void took_effect(std::string what);
    void unavailable(std::string what, int error_number);

    void clear_environment();
    void close_inherited_descriptors();
    void enter_namespaces();
    void limit_resources();
    void set_no_new_privileges();
    void restrict_file_access();
    void drop_capabilities();
    void limit_descriptors();
    void filter_system_calls();

    bool own_user_namespace_ = false;
    bool no_new_privileges_ = false;
    std::vector<std::string> taken_;
    std::vector<std::string> missing_;
};

}  // namespace quorvex::sandbox_helper
