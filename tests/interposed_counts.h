#ifndef ROLLANZA_INTERPOSED_COUNTS_H
#define ROLLANZA_INTERPOSED_COUNTS_H

// What the tests' preloaded library (interpose.cpp) counts in the program,
// in a file that it and the test both map: the test reads the counts while
// the program runs, and they stay there however it ends. The file's name
// reaches the program as ROLLANZA_COUNTS, in the environment it starts with.

#include <atomic>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

struct interposed_counts {
    // The program's own puts of pixels (Mesa's are left out), through
    // shared memory and over the connection; and Mesa's copies of boxes,
    // all of them and those of boxes under small_copy_pixels, which the
    // program puts itself.
    std::atomic<long> shm_puts, puts, mesa_copies, small_mesa_copies;
    std::atomic<long> swaps;
    // Segments the program offered the server (Mesa's own are left out), and
    // of those, ones already removed
    // from the name space, which a server that looks them up cannot find.
    std::atomic<long> shm_attaches, attached_removed;
    // Swaps, copies and puts made with GL's logic operation still enabled.
    std::atomic<long> logic_op_presented;
    // The program's fills of rectangles of one colour, a call a colour, and
    // the rectangles they filled.
    std::atomic<long> fills, filled_rects;
    // The program's draws of triangles (glBegin(GL_TRIANGLES) to glEnd), in
    // whole frames (no scissor) and in boxes (scissored), and their
    // triangles: those with a level side, two vertices at the same height
    // to the bit, as every triangle of a trapezoid and of the table's
    // rectangle has, and those without, as the large triangles and caps.
    std::atomic<long> whole_draws, whole_level, whole_slanted, box_draws, box_level, box_slanted;
    // Frames drawn as boxes (the program turns the scissor on once for
    // each), and its reads of more than a pixel back from the frame
    // (glReadPixels: one a box it puts or fills, or a piece of a large one),
    // and their pixels.
    std::atomic<long> box_frames, reads, read_pixels;
    // The pixels the program sends to the window, whichever way: its puts,
    // its fills' rectangles, Mesa's copies of its boxes; not its swaps.
    std::atomic<long> sent_pixels;
    // The program's clock, where ROLLANZA_CLOCK=test hands it to the test:
    // the milliseconds the toolkit's elapsed time reads, set by the test;
    // the last value a timer's callback read; its timers set, and of those, the
    // ones that fired and returned; the presses and releases it has taken.
    // Two programs given the same clock step their balls through the same
    // slices, and rest at the same pixels.
    std::atomic<long> clock_ms, clock_read, timers_set, timers_done, clicks_done;
    // The questions the program asked the server after a frame
    // (xcb_get_input_focus), the answers it took (xcb_poll_for_reply
    // returning one) and the questions it gave up (xcb_discard_reply): what
    // the first has more than the other two is left unanswered.
    std::atomic<long> questions, answers, discards;
    // The frames the window system asked for that the program has taken:
    // its display callbacks returned.
    std::atomic<long> displays_done;
    // The program's waits for the server's answers once its main loop has
    // begun (xcb_wait_for_reply and xcb_wait_for_reply64, which Xlib's
    // round trips end in), from its own code or any library's.
    std::atomic<long> waits;

    static constexpr long small_copy_pixels = 40000;
};

// The counts in the file at path, mapped; null where path is null or the
// file cannot be mapped.
inline interposed_counts* map_counts(const char* path)
{
    if (!path)
        return nullptr;
    const int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    void* const at = mmap(nullptr, sizeof(interposed_counts), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    return at == MAP_FAILED ? nullptr : static_cast<interposed_counts*>(at);
}

// The test's side: a fresh file of zeros, mapped, removed at destruction.
class counts_file {
public:
    counts_file()
    {
        char name[] = "/tmp/rollanza-counts-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0)
            return;
        const bool sized = ftruncate(fd, sizeof(interposed_counts)) == 0;
        close(fd);
        path_ = name;
        if (sized)
            counts_ = map_counts(name);
    }
    ~counts_file()
    {
        if (counts_)
            munmap(counts_, sizeof(interposed_counts));
        if (!path_.empty())
            unlink(path_.c_str());
    }
    counts_file(const counts_file&) = delete;
    counts_file& operator=(const counts_file&) = delete;

    bool ok() const { return counts_ != nullptr; }
    std::string env() const { return "ROLLANZA_COUNTS=" + path_; }
    interposed_counts* operator->() const { return counts_; }
    const interposed_counts& operator*() const { return *counts_; }

private:
    std::string path_;
    interposed_counts* counts_ = nullptr;
};

#endif
