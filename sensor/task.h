#pragma once
// The tasks the worker of a link runs, one at a time, from its queue.

namespace vm {

enum class Task {
    Status,        // the status poll
    Install,       // the settings form written to the sensor
    EmptyCurrent,  // the empty point taken from the present count
    FullCurrent,   // the full point taken from the present count
    Emptyforced,   // the empty point forced to the typed number
    Fullforced,    // the full point forced to the typed number
};

// The task's name, as diagnostic lines give it.
inline const char* task_name(Task task) {
    switch (task) {
        case Task::Status: return "status";
        case Task::Install: return "Install";
        case Task::EmptyCurrent: return "EmptyCurrent";
        case Task::FullCurrent: return "FullCurrent";
        case Task::Emptyforced: return "Emptyforced";
        case Task::Fullforced: return "Fullforced";
    }
    return "";
}

}  // namespace vm
