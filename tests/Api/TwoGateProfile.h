#pragma once

// A client profile listing two secure gateways, "First Gate" before "Second Gate".
inline const char* const kTwoGateProfile = R"(<?xml version="1.0" encoding="UTF-8"?>
<KestrelinkProfile>
  <ServerList>
    <HostEntry><HostName>First Gate</HostName><HostAddress>first.example.test</HostAddress></HostEntry>
    <HostEntry><HostName>Second Gate</HostName><HostAddress>second.example.test</HostAddress></HostEntry>
  </ServerList>
</KestrelinkProfile>
)";
