-- a mod's script as the game loads it
Farm = {}
local Farm_mt = {__index = Farm}

function Farm.new(name, fields)
    local self = setmetatable({}, Farm_mt)
    self.name = name or "farm"
    self.fields = fields or {}
    return self
end

function Farm:update(dt)
    for i, field in ipairs(self.fields) do
        field.growth = math.min(1, (field.growth or 0) + dt * 0.001)
    end
    local text = string.format("%s %d", self.name, #self.fields)
    if text:find("farm") then
        return text
    end
end

local farm = Farm.new("farm", {{growth = 0.5}, {}})
farm:update(16)
return farm.fields[1].growth
   