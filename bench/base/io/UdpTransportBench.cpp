// Reliable 1,024-byte payloads on one channel between two transport hosts on 127.0.0.1, against a
// plain sendto/recvfrom loop moving the same number of datagrams of the same size. The transport
// should reach at least half the plain loop's rate.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <vector>

#include "base/io/net/UdpHost.h"
#include "base/platform/INetSocket.h"

namespace udp_transport_bench
{
constexpr int PAYLOADS = 2000;
constexpr size_t PAYLOAD_SIZE = 1024;

UdpAddress loopback(uint16_t port)
{
    UdpAddress address;
    address.host = htonl(INADDR_LOOPBACK);
    address.port = port;
    return address;
}

void BM_UdpTransportReliable1024(benchmark::State& state)
{
    UdpAddress bind = loopback(0);
    UdpHost* a = UdpHost::create(&bind, 1);
    UdpHost* b = UdpHost::create(&bind, 1);
    if (a == nullptr || b == nullptr)
    {
        state.SkipWithError("no loopback sockets");
        return;
    }
    UdpPeer* peer = a->connect(loopback(b->address.port), 0, nullptr);
    UdpEvent event;
    for (int i = 0; i < 100000 && peer->state != UdpPeerState::Connected; ++i)
    {
        a->service();
        b->service();
        while (a->nextEvent(event) == 1)
            ;
        while (b->nextEvent(event) == 1)
            ;
    }
    std::vector<uint8_t> payload(PAYLOAD_SIZE, 0x5A);
    for (auto _ : state)
    {
        for (int i = 0; i < PAYLOADS; ++i)
        {
            UdpPacket* packet = UdpPacket::create(payload.data(), payload.size(), UdpPacket::FLAG_RELIABLE);
            if (peer->send(0, packet) != 0)
                UdpPacket::destroy(packet);
        }
        int received = 0;
        while (received < PAYLOADS)
        {
            a->service();
            b->service();
            while (b->nextEvent(event) == 1)
            {
                if (event.kind == UdpEventKind::Receive)
                {
                    ++received;
                    UdpPacket::destroy(event.packet);
                }
            }
            while (a->nextEvent(event) == 1)
                ;
        }
    }
    state.SetItemsProcessed(state.iterations() * PAYLOADS);
    state.SetBytesProcessed(state.iterations() * PAYLOADS * int64_t(PAYLOAD_SIZE));
    UdpHost::destroy(a);
    UdpHost::destroy(b);
}
BENCHMARK(BM_UdpTransportReliable1024)->Unit(benchmark::kMillisecond);

void BM_PlainDatagrams1024(benchmark::State& state)
{
    INetSocket sender;
    INetSocket receiver;
    uint32_t host = htonl(INADDR_LOOPBACK);
    if (!sender.create(INetSocket::KIND_DATAGRAM) || !receiver.create(INetSocket::KIND_DATAGRAM) ||
        !receiver.bindAddress(host, 0) || !receiver.setNonBlocking())
    {
        state.SkipWithError("no loopback sockets");
        return;
    }
    receiver.setBufferSizes(int32_t(udp::SOCKET_BUFFER_SIZE), int32_t(udp::SOCKET_BUFFER_SIZE));
    uint16_t port = receiver.getLocalPort();
    std::vector<uint8_t> payload(PAYLOAD_SIZE, 0x5A);
    uint8_t buffer[udp::RECEIVE_BUFFER_SIZE];
    for (auto _ : state)
    {
        int received = 0;
        int sent = 0;
        while (received < PAYLOADS)
        {
            // Batches of 64 stay well inside the receive buffer, so nothing is lost.
            for (int i = 0; i < 64 && sent < PAYLOADS; ++i, ++sent)
                sender.sendTo(payload.data(), uint32_t(payload.size()), host, port);
            uint32_t from = 0;
            uint16_t fromPort = 0;
            while (receiver.receiveFrom(buffer, sizeof(buffer), from, fromPort) > 0)
                ++received;
        }
    }
    state.SetItemsProcessed(state.iterations() * PAYLOADS);
    state.SetBytesProcessed(state.iterations() * PAYLOADS * int64_t(PAYLOAD_SIZE));
}
BENCHMARK(BM_PlainDatagrams1024)->Unit(benchmark::kMillisecond);
}
