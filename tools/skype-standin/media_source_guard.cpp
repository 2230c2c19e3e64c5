// SPDX-License-Identifier: GPL-3.0-or-later

#include "tools/skype-standin/media_source_guard.h"

#include "tools/skype-standin/media_source.h"

#include <cerrno>
#include <linphone/api/c-call.h>
#include <mediastreamer2/formats.h>
#include <ortp/rtpsession.h>

namespace tolvane::phone {
namespace {

// What our endpoint keeps: which socket of the session it reads, the
// endpoint it stands in front of (the library's, if it had one), and the
// count.
struct Guard {
    bool rtp = true;
    RtpTransport* inner = nullptr;
    DroppedCount dropped;
};

Guard& GuardOf(RtpTransport* t) { return *static_cast<Guard*>(t->data); }

int Receive(RtpTransport* t, mblk_t* msg, int flags, sockaddr* from, socklen_t* fromLength) {
    Guard& guard = GuardOf(t);
    RtpSession* session = t->session;
    // Datagrams from elsewhere are read and dropped here, not left to stop
    // the library's reading for this tick: a flood of them must not starve
    // the call's own.
    for (;;) {
        const socklen_t room = fromLength ? *fromLength : 0;
        const int n = guard.inner ? guard.inner->t_recvfrom(guard.inner, msg, flags, from, fromLength)
                                  : rtp_session_recvfrom(session, guard.rtp, msg, flags, from, fromLength);
        // No sender to look at: the socket is connected, and the kernel
        // takes nothing from elsewhere.
        if (n <= 0 || from == nullptr || fromLength == nullptr) return n;
        const OrtpStream& stream = guard.rtp ? session->rtp.gs : session->rtcp.gs;
        if (FromTheCall(msg->b_wptr, std::size_t(n), from, *fromLength,
                        reinterpret_cast<const sockaddr*>(&stream.rem_addr), stream.rem_addrlen))
            return n;
        guard.dropped->fetch_add(1, std::memory_order_relaxed);
        *fromLength = room;
    }
}

int Send(RtpTransport* t, mblk_t* msg, int flags, const sockaddr* to, socklen_t toLength) {
    Guard& guard = GuardOf(t);
    return guard.inner ? guard.inner->t_sendto(guard.inner, msg, flags, to, toLength)
                       : rtp_session_sendto(t->session, guard.rtp, msg, flags, to, toLength);
}

ortp_socket_t Socket(RtpTransport* t) {
    Guard& guard = GuardOf(t);
    if (guard.inner) return guard.inner->t_getsocket(guard.inner);
    return guard.rtp ? rtp_session_get_rtp_socket(t->session) : rtp_session_get_rtcp_socket(t->session);
}

void Close(RtpTransport* t) {
    if (RtpTransport* inner = GuardOf(t).inner) inner->t_close(inner);
}

void Destroy(RtpTransport* t) {
    Guard* guard = &GuardOf(t);
    if (guard->inner) guard->inner->t_destroy(guard->inner);
    delete guard;
    delete t;
}

void GuardTransport(RtpTransport* meta, bool rtp, const DroppedCount& dropped) {
    if (meta == nullptr || meta->session == nullptr) return;
    RtpTransport* inner = meta_rtp_transport_get_endpoint(meta);
    if (inner != nullptr && inner->t_recvfrom == &Receive) return;  // guarded already
    if (inner != nullptr) inner->session = meta->session;
    auto* endpoint = new RtpTransport{};
    endpoint->data = new Guard{rtp, inner, dropped};
    endpoint->session = meta->session;
    endpoint->t_getsocket = &Socket;
    endpoint->t_sendto = &Send;
    endpoint->t_recvfrom = &Receive;
    endpoint->t_close = &Close;
    endpoint->t_destroy = &Destroy;
    meta_rtp_transport_set_endpoint(meta, endpoint);
}

}  // namespace

void GuardMediaSource(_LinphoneCall* call, const DroppedCount& dropped) {
    for (int i = 0; i < linphone_call_get_stream_count(call); ++i) {
        if (linphone_call_get_stream_type(call, i) != MSAudio) continue;
        GuardTransport(linphone_call_get_meta_rtp_transport(call, i), true, dropped);
        GuardTransport(linphone_call_get_meta_rtcp_transport(call, i), false, dropped);
    }
}

}  // namespace tolvane::phone
