// Preloaded into Qtractor, which will not open a session without the ALSA sequencer
// (/dev/snd/seq), a kernel device that containers and CI machines lack: a sequencer of one
// client that takes every request and never has an event to read. Qtractor's audio runs
// through JACK as it would; its MIDI goes nowhere. Only the calls that take the sequencer's
// handle are replaced; alsa-lib's own helpers fill and read the info structures.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace
{

struct FakeSequencer
{
    int pipe[2] = {-1, -1}; // a read end that never becomes readable, for Qtractor's poll
    int nextPort = 0;
    int nextQueue = 0;
};

FakeSequencer gSequencer;
constexpr int kClientId = 128;

} // namespace

extern "C"
{

    int snd_seq_open(void** handle, const char*, int, int)
    {
        if (gSequencer.pipe[0] < 0 && ::pipe(gSequencer.pipe) != 0)
            return -errno;
        *handle = &gSequencer;
        return 0;
    }

    int snd_seq_close(void*)
    {
        return 0;
    }
    int snd_seq_client_id(void*)
    {
        return kClientId;
    }
    int snd_seq_set_client_name(void*, const char*)
    {
        return 0;
    }
    int snd_seq_alloc_queue(void*)
    {
        return gSequencer.nextQueue++;
    }
    int snd_seq_free_queue(void*, int)
    {
        return 0;
    }
    int snd_seq_control_queue(void*, int, int, int, void*)
    {
        return 0;
    }
    int snd_seq_create_simple_port(void*, const char*, unsigned int, unsigned int)
    {
        return gSequencer.nextPort++;
    }
    int snd_seq_delete_simple_port(void*, int)
    {
        return 0;
    }
    int snd_seq_drain_output(void*)
    {
        return 0;
    }
    int snd_seq_drop_input(void*)
    {
        return 0;
    }
    int snd_seq_drop_output(void*)
    {
        return 0;
    }
    int snd_seq_event_input(void*, void** event)
    {
        *event = nullptr;
        return -EAGAIN;
    }
    int snd_seq_event_input_pending(void*, int)
    {
        return 0;
    }
    // The size of an event, as if it had been written.
    int snd_seq_event_output(void*, void*)
    {
        return 0;
    }
    int snd_seq_event_output_direct(void*, void*)
    {
        return 28;
    }
    int snd_seq_get_any_client_info(void*, int, void*)
    {
        return -ENOENT;
    }
    int snd_seq_get_any_port_info(void*, int, int, void*)
    {
        return -ENOENT;
    }
    int snd_seq_get_port_info(void*, int, void*)
    {
        return 0;
    }
    int snd_seq_set_port_info(void*, int, void*)
    {
        return 0;
    }
    int snd_seq_get_queue_status(void*, int, void*)
    {
        return 0;
    }
    int snd_seq_get_queue_tempo(void*, int, void*)
    {
        return 0;
    }
    int snd_seq_set_queue_tempo(void*, int, void*)
    {
        return 0;
    }
    int snd_seq_set_queue_timer(void*, int, void*)
    {
        return 0;
    }
    int snd_seq_poll_descriptors_count(void*, short)
    {
        return 1;
    }
    int snd_seq_poll_descriptors(void*, struct pollfd* descriptors, unsigned int space,
                                 short events)
    {
        if (space < 1)
            return 0;
        descriptors[0].fd = gSequencer.pipe[0];
        descriptors[0].events = events;
        descriptors[0].revents = 0;
        return 1;
    }
    int snd_seq_query_next_client(void*, void*)
    {
        return -ENOENT;
    }
    int snd_seq_query_next_port(void*, void*)
    {
        return -ENOENT;
    }
    int snd_seq_query_port_subscribers(void*, void*)
    {
        return -ENOENT;
    }
    int snd_seq_remove_events(void*, void*)
    {
        return 0;
    }
    int snd_seq_subscribe_port(void*, void*)
    {
        return 0;
    }
    int snd_seq_unsubscribe_port(void*, void*)
    {
        return 0;
    }

} // extern "C"
