/*
 * Forward-declares one bridge type, leaving it incomplete for whoever includes this.
 */
#pragma once
namespace talvero::bridge {
struct Session;
}
