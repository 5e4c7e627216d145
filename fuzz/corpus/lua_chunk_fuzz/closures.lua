local function counter() local n = 0 return function() n = n + 1 return n end end
local c = counter() c() return c(), pcall(error, 'boom'), coroutine.wrap(function() coroutine.yield(1) end)()