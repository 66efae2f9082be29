#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace veska {

// Runs one program to its end, with a deadline: started directly (no shell), the arguments as they stand,
// standard input, output and error on the null device, the environment and working folder inherited. A program
// still running at the deadline, or when `stopFd` becomes readable, is killed (SIGKILL, with every process of the
// group it was started in) and reaped.
//
// Thread: any; blocks the calling thread for at most the deadline (plus the reaping of a killed program). Never
// throws; every failure is a kind of ending.
struct DeadlineProcess {
    enum class Ending {
        exited,          // `status` holds the exit status, or 128 + the signal that ended it
        failedToStart,   // the program could not be executed
        deadlinePassed,  // killed at the deadline
        stopped,         // killed because `stopFd` became readable
    };
    struct Outcome {
        Ending ending = Ending::failedToStart;
        int status = -1;
        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    static Outcome run(const std::string& path, const std::vector<std::string>& arguments,
                       std::chrono::milliseconds deadline, int stopFd = -1);
};

}  // namespace veska
