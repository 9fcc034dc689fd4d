// Rows a decoder writes while it builds a message.
//
// Decoders do not know the load they serve. A reader that wants their rows
// opens a DecoderLog::Scope on its thread for the time it reads; rows written
// while no scope is open go nowhere.
#pragma once

#include <functional>
#include <string>

namespace qv {

class DecoderLog {
public:
    using Sink = std::function<void(std::string row)>;

    // Hands the row to the innermost open scope of this thread, if any.
    static void Write(std::string row);
    // True while a scope is open on this thread (rows would be kept).
    static bool Active();

    class Scope {
    public:
        explicit Scope(Sink sink);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Sink sink_;
        Scope* outer_;
    };
};

}  // namespace qv
