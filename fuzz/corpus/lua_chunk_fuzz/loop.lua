local sum = 0
for i = 1, 300 do sum = sum + i % 7 end
local t = {}
for i = 1, 50 do t[#t + 1] = tostring(i) end
return sum, table.concat(t, ',')