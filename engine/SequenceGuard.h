#pragma once

// Each sequence started by a click in another's pause runs nested on the one stack, under
// that one's frames. Beyond a fixed depth a further start is refused, so no amount of
// clicking can run the stack out; the runs already going carry on as before.
inline constexpr int MaxNestedSequences = 256;

class SequenceGuard {
public:
    SequenceGuard();
    ~SequenceGuard();
    SequenceGuard(const SequenceGuard&) = delete;
    SequenceGuard& operator=(const SequenceGuard&) = delete;

    // False when this start came beyond the depth limit: the sequence must not run.
    bool Admitted() const { return admitted_; }

    // Sequences running now, nested in one another.
    static int Depth();

private:
    bool admitted_;
};
