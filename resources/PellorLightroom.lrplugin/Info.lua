-- The Lightroom Classic plug-in that runs pellor-lr. Its Lua sources are a separate component; this file
-- carries the version the application compares with an installed copy.
return {
	VERSION = { major = 1, minor = 0, revision = 0 },
}
