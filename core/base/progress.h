#pragma once
// Where long loops report how far they are; the window's gauge implements it, the
// command line tool draws a bar, tests record the calls.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void setProgress(int value) = 0;
    virtual void setMaximum(int value) = 0;
    virtual int progress() const = 0;
    void step() { setProgress(progress() + 1); }
};

// For callers that do not show progress.
class NullProgress : public ProgressSink {
public:
    void setProgress(int value) override { value_ = value; }
    void setMaximum(int) override {}
    int progress() const override { return value_; }

private:
    int value_ = 0;
};
